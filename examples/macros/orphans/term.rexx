/* Files that no link reaches: report end, with the totals. */
if queued() < 1 then exit 0
parse pull files bytes root
call RxvlLineOut ''
if files = 0 then call RxvlLineOut 'Every file is reached by some link.'
else call RxvlLineOut files 'file(s),' bytes 'bytes, that no link reaches.'
exit 0
