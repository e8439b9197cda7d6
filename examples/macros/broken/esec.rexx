/* Broken links by document: nothing to write at the end of a section. */
exit 0
