/* Files that no link reaches: one run per record. A document or other file that no link
   of the site reaches is written with its size; directories and links are skipped. */
if vllParent = 'Yes' | vllMatched = 'Yes' then exit 0
if vllFileType \= 'HTML' & vllFileType \= 'OTHER' then exit 0
if queued() < 1 then exit 0
parse pull files bytes root
call RxvlLineOut right(vllFileSize, 12) ' ' || Relative(vllPhysical, root)
queue files + 1 bytes + vllFileSize root
exit 0

/* A file name relative to the document root. */
Relative: procedure
  parse arg path, root
  if root \== '' & left(path, length(root) + 1) == root || '/' then
    return substr(path, length(root) + 2)
  return path
