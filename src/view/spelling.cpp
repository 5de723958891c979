#include "knotpeg/view/spelling.hpp"

namespace knotpeg {

namespace {

bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Where a quote that begins at `open` ('<') ends: after the first '>' that ends a word of the
// text, followed by the end, a blank, a line end or punctuation. A '>' inside a name is rare.
std::size_t quote_end(std::string_view text, std::size_t open) {
    for (std::size_t at = text.find('>', open + 1); at != std::string_view::npos;
         at = text.find('>', at + 1)) {
        const std::size_t next = at + 1;
        if (next == text.size() ||
            std::string_view(" \n.,;:)").find(text[next]) != std::string_view::npos) {
            return next;
        }
    }
    return text.size();
}

}  // namespace

std::string with_umlauts(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] == '<') {
            const std::size_t end = quote_end(text, at);
            out.append(text.substr(at, end - at));
            at = end;
            continue;
        }
        if (!is_letter(text[at])) {
            out.push_back(text[at++]);
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && is_letter(text[end]))
            ++end;
        const std::string_view word = text.substr(at, end - at);
        std::string_view spelled = word;
        for (const SpelledWord& known : kSpelledWords) {
            if (known.ascii == word) spelled = known.umlauts;
        }
        out.append(spelled);
        at = end;
    }
    return out;
}

}  // namespace knotpeg
