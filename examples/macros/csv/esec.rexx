/* All links as CSV: nothing to write at the end of a section. */
exit 0
