/* Broken links by missing target: report end. The queued links are grouped by what they miss
   (a missing file, a failing URL, a redirected URL), each group once with the number of its
   links and documents and its first few links, so that a file linked from a thousand pages
   takes a few lines, not a thousand. Groups keep the order in which their first link was met. */
if queued() < 1 then exit 0
parse pull root
shown = 5                               /* links listed per group */
nul = '00'x
at. = 0                                 /* group number of a kind and target */
seen. = 0                               /* a document already counted in a group */
n = 0
do while queued() > 0
  parse pull kind (nul) target (nul) reason (nul) doc (nul) line (nul) tag (nul) link
  key = kind || target
  g = at.key
  if g = 0 then do
    n = n + 1
    g = n
    at.key = g
    gkind.g = kind
    gtarget.g = target
    greason.g = reason
    links.g = 0
    docs.g = 0
  end
  links.g = links.g + 1
  if seen.g.doc = 0 then do
    seen.g.doc = 1
    docs.g = docs.g + 1
  end
  k = links.g
  if k <= shown then example.g.k = Relative(doc, root) || ':' || line || ': [' || tag || '] ' ||,
                                   link
end

broken = 0
missing = 0
failing = 0
do g = 1 to n
  if gkind.g = 'B' then do
    call Group g, 'missing:' Relative(gtarget.g, root)
    broken = broken + links.g
    missing = missing + 1
  end
end
do g = 1 to n
  if gkind.g = 'R' then do
    call Group g, 'failing:' gtarget.g '(' || greason.g || ')'
    broken = broken + links.g
    failing = failing + 1
  end
end
if broken = 0 then call RxvlLineOut 'No broken links.'
else call RxvlLineOut broken 'broken link(s): to' missing 'missing file(s) and' failing,
                      'failing URL(s).'

redirected = 0
do g = 1 to n
  if gkind.g \= 'M' then iterate
  if redirected = 0 then do
    call RxvlLineOut ''
    call RxvlLineOut 'Redirected links (update these links)'
    call RxvlLineOut copies('-', 72)
  end
  call Group g, 'moved:' gtarget.g '(' || greason.g || ')'
  redirected = redirected + links.g
end
if redirected > 0 then call RxvlLineOut redirected 'redirected link(s).'
exit 0

/* One group: its heading with the counts, its first links, how many more. */
Group: procedure expose links. docs. example. shown
  parse arg g, heading
  call RxvlLineOut heading || ', linked from' docs.g 'document(s)'
  do k = 1 to min(links.g, shown)
    call RxvlLineOut '    ' || example.g.k
  end
  if links.g > shown then call RxvlLineOut '    ... and' links.g - shown 'more link(s)'
  call RxvlLineOut ''
  return

/* A file name relative to the document root. */
Relative: procedure
  parse arg path, root
  if root \== '' & left(path, length(root) + 1) == root || '/' then
    return substr(path, length(root) + 2)
  return path
