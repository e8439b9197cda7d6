/* Golden scan output: a section starts. Its depth and the text of its first record (the line
   macro writes every variable of that record). */
call RxvlLineOut '[ vlSSec vlDeep=' || vlDeep || ' vllDoc=' || vllDoc
exit 0
