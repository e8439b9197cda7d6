/* Site map: end of a section's list. */
call RxvlLineOut copies('  ', vlDeep) || '</ul>'
exit 0
