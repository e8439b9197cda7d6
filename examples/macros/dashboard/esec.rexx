/* Dashboard: nothing to write at the end of a section (the report end writes the tree). */
exit 0
