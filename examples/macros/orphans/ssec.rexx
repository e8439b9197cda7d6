/* Files that no link reaches: nothing to write at the start of a section. */
exit 0
