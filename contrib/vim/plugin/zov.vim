" zov.vim - C types and functions from the zovscan database, through zov.
" Vim 8.2 or later, or Neovim.
"
"   Ctrl-], :tag NAME   jump to a definition (through 'tagfunc')
"   :Zdef [PATTERN]     definitions into the quickfix list (default: the word
"                       under the cursor); PATTERN may hold * ? [...]
"   :Zrefs [NAME]       every use or call of NAME into the quickfix list
"
" Settings: g:zov_command (default 'zov'), g:zov_options (extra options,
" such as '-d ~/src/proj' or '-i'), g:zov_tagfunc (0: leave 'tagfunc' alone),
" g:zov_open_quickfix (0: do not open the quickfix window).

if exists('g:loaded_zov') || &compatible
  finish
endif
let g:loaded_zov = 1

let s:save_cpo = &cpo
set cpo&vim

function! s:Command() abort
  return get(g:, 'zov_command', 'zov')
endfunction

" Runs zov with --json; returns [status, records, messages].
function! s:Run(args) abort
  let l:cmd = shellescape(s:Command()) . ' --json --color=never '
        \ . get(g:, 'zov_options', '') . ' '
        \ . join(map(copy(a:args), 'shellescape(v:val)'), ' ')
  let l:lines = systemlist(l:cmd)
  let l:status = v:shell_error
  let l:records = []
  let l:messages = []
  for l:line in l:lines
    if l:line =~# '^{'
      call add(l:records, json_decode(l:line))
    elseif l:line !=# ''
      call add(l:messages, l:line)
    endif
  endfor
  return [l:status, l:records, l:messages]
endfunction

function! s:Text(record) abort
  let l:text = a:record.kind ==# 'reference'
        \ ? (a:record.container is v:null ? '' : a:record.container . ': ')
        \   . (a:record.text is v:null ? '' : a:record.text)
        \ : a:record.kind . ' ' . a:record.text
  " The mark of a file that changed since the scan.
  return (a:record.stale ? '[changed] ' : '') . l:text
endfunction

function! s:Fill(title, args) abort
  let [l:status, l:records, l:messages] = s:Run(a:args)
  if l:status == 2
    echohl ErrorMsg
    echomsg empty(l:messages) ? 'zov failed' : l:messages[0]
    echohl None
    return
  endif
  let l:items = []
  for l:record in l:records
    call add(l:items, {'filename': l:record.path, 'lnum': l:record.line,
          \ 'text': s:Text(l:record)})
  endfor
  call setqflist([], ' ', {'title': a:title, 'items': l:items})
  if empty(l:items)
    echomsg 'zov: nothing found for ' . a:args[-1]
    return
  endif
  if get(g:, 'zov_open_quickfix', 1)
    " The list is shown; the cursor stays where it was.
    let l:window = win_getid()
    cwindow
    call win_gotoid(l:window)
  endif
  " The line on standard error about changed files.
  for l:message in l:messages
    echomsg l:message
  endfor
endfunction

function! s:Word(arg) abort
  return a:arg !=# '' ? a:arg : expand('<cword>')
endfunction

function! ZovDef(...) abort
  let l:pattern = s:Word(a:0 ? a:1 : '')
  call s:Fill('zov def ' . l:pattern, ['def', '--', l:pattern])
endfunction

function! ZovRefs(...) abort
  let l:name = s:Word(a:0 ? a:1 : '')
  call s:Fill('zov refs ' . l:name, ['refs', '--flat', '--', l:name])
endfunction

" 'tagfunc': the definitions of the name. v:null hands the search back to
" the tags files (no database here, a regular expression, completion).
function! ZovTagFunc(pattern, flags, info) abort
  if a:flags =~# '[ir]' || a:pattern ==# ''
    return v:null
  endif
  let [l:status, l:records, l:messages] = s:Run(['def', '--exact', '--', a:pattern])
  if l:status == 2 || empty(l:records)
    return v:null
  endif
  let l:tags = []
  for l:record in l:records
    call add(l:tags, {
          \ 'name': l:record.name,
          \ 'filename': l:record.path,
          \ 'cmd': string(l:record.line),
          \ 'kind': l:record.kind ==# 'function' ? 'f' : 't',
          \ })
  endfor
  return l:tags
endfunction

command! -nargs=? Zdef call ZovDef(<q-args>)
command! -nargs=? Zrefs call ZovRefs(<q-args>)

if get(g:, 'zov_tagfunc', 1) && exists('+tagfunc')
  set tagfunc=ZovTagFunc
endif

let &cpo = s:save_cpo
unlet s:save_cpo
