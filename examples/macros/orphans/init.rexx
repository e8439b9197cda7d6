/* Files that no link reaches: report start. The line macro keeps its counts and the
   document root in the external data queue (variables last one run only). */
do queued(); parse pull; end
call RxvlLineOut 'Files that no link reaches'
call RxvlLineOut copies('=', 72)
call RxvlLineOut 'Site:         ' vlServerURL
call RxvlLineOut 'Document root:' vlDocumentRoot
call RxvlLineOut 'Written:      ' date('S') time()
call RxvlLineOut 'The top page (' || vlTopHTML || ') is listed too when no page links back to it.'
call RxvlLineOut ''
call RxvlLineOut right('Bytes', 12) ' File'
queue 0 0 vlDocumentRoot                /* files, bytes, the root */
exit 0
