/* All links as CSV: report start. One header row; the line macro keeps the document root in
   the external data queue (variables last one run only). */
do queued(); parse pull; end
call RxvlLineOut 'document,link,tag,kind,target,found,http_status,moved_to,occurrences'
queue vlDocumentRoot
exit 0
