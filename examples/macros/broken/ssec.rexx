/* Broken links by document: nothing to write at the start of a section. */
exit 0
