/* All links as CSV: report end. The queue is left empty for whatever runs next. */
do queued(); parse pull; end
exit 0
