/* Site map: a section (the entries of a directory, the links of a document) is a list. */
call RxvlLineOut copies('  ', vlDeep) || '<ul>'
exit 0
