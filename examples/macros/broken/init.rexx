/* Broken links by missing target: report start.
   Macro variables live for one run only, so these macros keep what they carry from run to
   run in the external data queue: one line with the document root, then one line per broken
   or redirected link, which the report end groups by what they miss. */
do queued(); parse pull; end            /* whatever an earlier report left there */
call RxvlLineOut 'Broken links'
call RxvlLineOut copies('=', 72)
call RxvlLineOut 'Site:         ' vlServerURL
call RxvlLineOut 'Document root:' vlDocumentRoot
call RxvlLineOut 'Written:      ' date('S') time()
call RxvlLineOut 'Remote links appear only when they were checked (Check HTTP links).'
call RxvlLineOut ''
queue vlDocumentRoot
exit 0
