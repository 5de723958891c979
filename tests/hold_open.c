/* hold_open.exe <file> <marker>: holds <file> open as a program that reads it would, sharing
 * reading and writing but not deleting, until <marker>, which it creates once the file is open, is
 * removed (at most 30 s). The Wine test uses it to show that such a file is refused as an output. */
#include <windows.h>

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    HANDLE held = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                              OPEN_EXISTING, 0, NULL);
    if (held == INVALID_HANDLE_VALUE) return 1;
    HANDLE marker = CreateFileA(argv[2], GENERIC_WRITE, 0, NULL, CREATE_NEW, 0, NULL);
    if (marker == INVALID_HANDLE_VALUE) return 1;
    CloseHandle(marker);
    for (int waited = 0; waited < 300 && GetFileAttributesA(argv[2]) != INVALID_FILE_ATTRIBUTES;
         ++waited) {
        Sleep(100);
    }
    CloseHandle(held);
    return 0;
}
