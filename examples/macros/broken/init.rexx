/* Broken links by document: report start.
   Macro variables live for one run only, so these macros keep what they carry from run to
   run in the external data queue: one line with the counts and the document root, one line
   with the document shown last. */
do queued(); parse pull; end            /* whatever an earlier report left there */
call RxvlLineOut 'Broken links'
call RxvlLineOut copies('=', 72)
call RxvlLineOut 'Site:         ' vlServerURL
call RxvlLineOut 'Document root:' vlDocumentRoot
call RxvlLineOut 'Written:      ' date('S') time()
call RxvlLineOut 'Remote links appear only when they were checked (Check HTTP links).'
call RxvlLineOut ''
queue 0 0 vlDocumentRoot                /* broken links, documents with some, the root */
queue ''                                /* no document shown yet */
exit 0
