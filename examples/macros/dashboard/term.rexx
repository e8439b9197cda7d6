/* Dashboard: report end. Takes the counts and the entries that the record runs queued and
   writes the rest of the page: the counts, a chart of the broken links and unmatched files of
   each directory (inline SVG), and the site's tree, one folding block per directory (open
   where something needs fixing), with the broken links under their documents and the files
   that no link reaches marked. */
if queued() < 3 then exit 0             /* the report start did not run */
parse pull dirs docs others links broken failed unmatched
parse pull root
parse pull top
sep = '00'x

/* The entries, and the directories they belong to: directory 1 is the root. A directory's
   entries are one level deeper than it is; a link, two levels deeper than its document's
   directory. A failed remote check is a broken link of its document's directory too. */
n = 0
d.0 = 1
d.1.path = '/'
d.1.parent = 0
d.1.ownB = 0
d.1.ownU = 0
at.0 = 1                                /* the directory whose entries are at depth k+1 */
do while queued() > 0
  n = n + 1
  parse pull kind.n (sep) depth.n (sep) rest
  select
    when kind.n = 'D' then do
      name.n = rest
      k = d.0 + 1
      d.0 = k
      j = depth.n - 1
      p = at.j
      d.k.path = d.p.path || rest || '/'
      d.k.parent = p
      d.k.ownB = 0
      d.k.ownU = 0
      j = depth.n
      at.j = k
      dir.n = k
    end
    when kind.n = 'B' then do
      parse var rest tag.n (sep) name.n (sep) why.n
      j = depth.n - 2
      p = at.j
      d.p.ownB = d.p.ownB + 1
    end
    otherwise do
      parse var rest orphan.n (sep) name.n
      j = depth.n - 1
      p = at.j
      d.p.ownU = d.p.ownU + orphan.n
    end
  end
end
do k = 1 to d.0
  d.k.allB = d.k.ownB
  d.k.allU = d.k.ownU
end
do k = d.0 to 2 by -1                   /* a directory comes after its parent */
  p = d.k.parent
  d.p.allB = d.p.allB + d.k.allB
  d.p.allU = d.p.allU + d.k.allU
end

/* The counts, with the names the Summary line gives them. */
call RxvlLineOut '<main>'
call RxvlLineOut '<section class="summary" aria-labelledby="summary-title">'
call RxvlLineOut '<h2 id="summary-title">Summary</h2>'
call RxvlLineOut '<ul class="counts">'
call Count 'directories', dirs, 'directories', ''
call Count 'documents', docs, 'documents', ''
call Count 'other-files', others, 'other files', ''
call Count 'links', links, 'links', ''
call Count 'broken-local', broken, 'broken local links', 'bad'
call Count 'failed-remote', failed, 'failed remote checks', 'bad'
call Count 'unmatched', unmatched, 'unmatched files', 'warn'
call RxvlLineOut '</ul>'
call RxvlLineOut '<p class="note">Remote links count as failed only when they were checked',
  '(Check HTTP links). The top page is never unmatched: the site' || "'" || 's address',
  'reaches it.</p>'
call RxvlLineOut '</section>'

/* The chart: the directories with the most to fix, at most 40, largest first. */
call RxvlLineOut '<section class="chart" aria-labelledby="chart-title">'
call RxvlLineOut '<h2 id="chart-title">Broken links and unmatched files per directory</h2>'
rows = 0
do k = 1 to d.0
  if d.k.ownB + d.k.ownU > 0 then rows = rows + 1
  d.k.shown = 0
end
if rows = 0 then
  call RxvlLineOut '<p class="good">No broken links and no unmatched files.</p>'
else do
  picked = min(rows, 40)
  most = 0
  do r = 1 to picked                     /* pick the largest left, the first of equals */
    best = 0
    do k = 1 to d.0
      if d.k.shown | d.k.ownB + d.k.ownU = 0 then iterate
      if best = 0 then best = k
      else if d.k.ownB + d.k.ownU > d.best.ownB + d.best.ownU then best = k
    end
    d.best.shown = 1
    row.r = best
    most = max(most, d.best.ownB, d.best.ownU)
  end
  width = 720
  span = 600                            /* the longest bar */
  high = 48                             /* one row: its label, then two bars */
  height = 30 + picked * high
  call RxvlLineOut '<svg width="' || width || '" height="' ||,
    height || '" viewBox="0 0' width height || '" role="img" aria-labelledby="chart-svg-title">'
  call RxvlLineOut '<title id="chart-svg-title">Broken links and unmatched files</title>'
  call RxvlLineOut '<rect class="b" x="0" y="4" width="12" height="12"/>' ||,
    '<text class="label" x="18" y="15">broken links</text>'
  call RxvlLineOut '<rect class="u" x="140" y="4" width="12" height="12"/>' ||,
    '<text class="label" x="158" y="15">unmatched files</text>'
  do r = 1 to picked
    k = row.r
    y = 30 + (r - 1) * high
    call RxvlLineOut '<g><title>' || Esc(d.k.path) || ':' Plural(d.k.ownB, 'broken link') || ',',
      Plural(d.k.ownU, 'unmatched file') || '</title>'
    call RxvlLineOut '<text class="label" x="0" y="' || y + 13 || '">' || Esc(d.k.path) ||,
      '</text>'
    call Bar 'b', y + 18, d.k.ownB
    call Bar 'u', y + 32, d.k.ownU
    call RxvlLineOut '</g>'
  end
  call RxvlLineOut '</svg>'
  if rows > picked then
    call RxvlLineOut '<p class="note">' || rows - picked 'more directories have broken links',
      'or unmatched files: the tree below shows them all.</p>'
end
call RxvlLineOut '</section>'

/* The tree. A document's li stays open for the list of its broken links. */
call RxvlLineOut '<section class="tree" aria-labelledby="tree-title">'
call RxvlLineOut '<h2 id="tree-title">Site tree</h2>'
call RxvlLineOut '<details open><summary>/' || Badges(1) || '</summary>'
call RxvlLineOut '<ul>'
level = 1                               /* the depth of the entries of the list open last */
itemOpen = 0
linksOpen = 0
do i = 1 to n
  if kind.i = 'B' then do
    if \linksOpen then call RxvlLineOut '<ul class="links">'
    linksOpen = 1
    call RxvlLineOut '<li class="broken"><span class="tag">' || Esc(tag.i) || '</span>' ||,
      '<span class="link">' || Esc(name.i) || '</span><span class="why">' || Esc(why.i) ||,
      '</span></li>'
    iterate
  end
  call CloseItem
  do while depth.i < level
    call RxvlLineOut '</ul></details></li>'
    level = level - 1
  end
  if kind.i = 'D' then do
    k = dir.i
    open = ''
    if d.k.allB + d.k.allU > 0 then open = ' open'
    call RxvlLineOut '<li class="dir"><details' || open || '><summary>' || Esc(name.i) || '/' ||,
      Badges(k) || '</summary>'
    call RxvlLineOut '<ul>'
    level = depth.i + 1
    iterate
  end
  class = 'file'
  what = 'file'
  if kind.i = 'H' then do
    class = 'doc'
    what = 'page'
  end
  mark = ''
  if orphan.i then do
    class = class 'orphan'
    mark = '<span class="mark">no link reaches it</span>'
  end
  call RxvlLineOut '<li class="' || class || '"><span class="kind">' || what || '</span>' ||,
    '<span class="name">' || Esc(name.i) || '</span>' || mark
  itemOpen = 1
end
call CloseItem
do while level > 1
  call RxvlLineOut '</ul></details></li>'
  level = level - 1
end
call RxvlLineOut '</ul></details>'
call RxvlLineOut '</section>'
call RxvlLineOut '</main>'
call RxvlLineOut '</body>'
call RxvlLineOut '</html>'
exit 0

/* One count, with the id that names it: count-<id>. */
Count: procedure
  parse arg id, number, label, class
  if number = 0 then class = ''
  if class \== '' then class = ' class="' || class || '"'
  call RxvlLineOut '<li' || class || '><span class="num" id="count-' || id || '">' || number ||,
    '</span>' || label || '</li>'
  return

/* One bar of the chart and its number; nothing for a count of 0. */
Bar: procedure expose most span
  parse arg class, y, count
  if count = 0 then return
  size = max(2, span * count % most)
  call RxvlLineOut '<rect class="' || class || '" x="0" y="' || y || '" width="' || size ||,
    '" height="12"/><text class="value" x="' || size + 6 || '" y="' || y + 11 || '">' ||,
    count || '</text>'
  return

/* The counts of a directory and everything below it, as badges. */
Badges: procedure expose d.
  parse arg k
  text = ''
  if d.k.allB > 0 then text = text '<span class="badge b">' || d.k.allB 'broken</span>'
  if d.k.allU > 0 then text = text '<span class="badge u">' || d.k.allU 'unmatched</span>'
  return text

/* Ends the list item of the document or file written last, with its list of broken links. */
CloseItem:
  if linksOpen then call RxvlLineOut '</ul>'
  if itemOpen then call RxvlLineOut '</li>'
  linksOpen = 0
  itemOpen = 0
  return

/* "1 broken link", "2 broken links". */
Plural: procedure
  parse arg count, word
  if count = 1 then return count word
  return count word || 's'

/* Text made safe for HTML, in text and in quoted attributes; control characters that HTML
   does not allow become "?". */
Esc: procedure
  parse arg s
  s = changestr('&', s, '&amp;')
  s = changestr('<', s, '&lt;')
  s = changestr('>', s, '&gt;')
  s = changestr('"', s, '&quot;')
  s = changestr("'", s, '&#39;')
  bad = xrange('00'x, '08'x) || '0B'x || xrange('0E'x, '1F'x) || '7F'x
  return translate(s, copies('?', length(bad)), bad)
