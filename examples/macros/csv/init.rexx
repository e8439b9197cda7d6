/* All links as CSV: report start. One header row; the line macro finds in the external data
   queue what it strips from a document's file name: the document root and a "/" (nothing
   when the root is "/" itself). Variables last one run only; the queue lasts the report. */
do queued(); parse pull; end
call RxvlLineOut 'document,link,tag,kind,target,found,http_status,moved_to,occurrences'
if vlDocumentRoot == '' then queue ''
else queue vlDocumentRoot || '/'
exit 0
