/* All links as CSV: one row per link (records with a parent document). Texts are quoted,
   with quotes doubled; "found" and "http_status" are empty where they do not apply.

   This runs once for every record, and each run pays for every clause and every part of an
   expression the program holds (they are built anew for each run, taken or not), so the row
   is made with few of them: the document root's prefix comes from the queue as init.rexx
   wrote it; comparisons are strict (==), which need no test for numbers; and the four texts
   are quoted with one changestr over the whole row, whose own quotes are written as '00'x
   until a second changestr turns them into quotes (no text of a record holds that byte).
   See "Speed" in docs/macros.md. */
if vllParent \== 'Yes' | queued() == 0 then exit
parse pull prefix
queue prefix
/* the document's file name relative to the document root: head is empty when the name
   begins with the prefix */
parse var vlpPhysical head (prefix) doc
if head \== '' then doc = vlpPhysical
found = ''
select
  when vllHTTPOffSite == 'Yes' then kind = 'remote'
  when vllOffSite == 'Yes' then kind = 'other'
  otherwise
    found = vllLocalFound
    kind = 'local'
    if vllServerRoot == 'Yes' then kind = 'server-root'
end
tag = vllHTMLTag
if tag == '' then tag = 'BACKGROUND'
status = vllHTTPStatusCode
if status == 0 then status = ''
call RxvlLineOut changestr('00'x, changestr('"', '00'x || doc || '002C00'x || vllDoc ||,
  '002C'x || tag || ',' || kind || '2C00'x || vllPhysical || '002C'x || found || ',' ||,
  status || '2C00'x || vllNewHTTP || '002C'x || vllAccessCount, '""'), '"')
exit
