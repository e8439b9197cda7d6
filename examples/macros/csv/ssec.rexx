/* All links as CSV: nothing to write at the start of a section. */
exit 0
