/* Golden scan output: a section ends, with its depth and byte total. */
call RxvlLineOut '] vlESec vlDeep=' || vlDeep || ' vlTotalBytes=' || vlTotalBytes
exit 0
