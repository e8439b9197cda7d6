/* Files that no link reaches: nothing to write at the end of a section. */
exit 0
