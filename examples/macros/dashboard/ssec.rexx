/* Dashboard: nothing to write at the start of a section (the report end writes the tree). */
exit 0
