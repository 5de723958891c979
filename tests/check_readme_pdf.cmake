# Checks the text of _readme.pdf: the umlauts of the manual survive, and its sections are there.
# Skipped (77) without the PDF (no groff with its PDF device) or without pdftotext.
find_program(PDFTOTEXT pdftotext)
if(NOT EXISTS "${PDF}" OR NOT PDFTOTEXT)
  message("skipped: no ${PDF} (groff) or no pdftotext (poppler-utils)")
  cmake_language(EXIT 77)
endif()
execute_process(COMMAND "${PDFTOTEXT}" -enc UTF-8 "${PDF}" - OUTPUT_VARIABLE text
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "pdftotext failed: ${result}")
endif()
foreach(expected "ÜBERSICHT" "nächstgelegenen" "Haeufige Fehler" "Nichts geschrieben"
                 "Hinweis:")
  string(FIND "${text}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "not in _readme.pdf: ${expected}")
  endif()
endforeach()
