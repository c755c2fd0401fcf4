;;; zov.el --- xref backend for C types and functions through zov  -*- lexical-binding: t -*-

;; Version: 1.0
;; Package-Requires: ((emacs "26.1"))
;; Keywords: c, tools

;;; Commentary:

;; M-. (xref-find-definitions) and M-? (xref-find-references) answered by
;; `zov def' and `zov refs' from the database that zovscan writes.  Put this
;; file on the load path and add
;;
;;   (require 'zov)
;;   (add-hook 'xref-backend-functions #'zov-xref-backend)
;;
;; The backend answers where zov finds a database: `zov-options' (such as
;; ("-d" "/home/ann/src/proj")), ZOVNBASE, LOKABASE, RUNABASE, or a
;; directory from the buffer's upwards that holds the tables.  Elsewhere
;; the next backend (etags) answers.

;;; Code:

(require 'cl-lib)
(require 'json)
(require 'xref)

(defgroup zov nil
  "C types and functions through zov."
  :group 'tools)

(defcustom zov-program "zov"
  "The zov program."
  :type 'string)

(defcustom zov-options nil
  "Options for every zov run, such as (\"-d\" \"DIR\") or (\"-i\")."
  :type '(repeat string))

(defun zov--database-p ()
  "Non-nil when zov will find a database from `default-directory'."
  (or (member "-d" zov-options)
      (cl-some (lambda (o) (string-prefix-p "--db" o)) zov-options)
      (cl-some (lambda (v) (let ((x (getenv v))) (and x (not (string= x "")))))
               '("ZOVNBASE" "LOKABASE" "RUNABASE"))
      (locate-dominating-file
       default-directory
       (lambda (dir)
         (directory-files dir nil "\\`[zZ][oO][vV][sSfF][sS]\\.[dD][bB][fF]\\'" t)))))

;;;###autoload
(defun zov-xref-backend ()
  "The zov backend, for `xref-backend-functions'."
  (and (executable-find zov-program) (zov--database-p) 'zov))

(defun zov--parse (line)
  "The JSON object on LINE as an alist."
  (if (fboundp 'json-parse-string)
      (json-parse-string line :object-type 'alist :null-object nil :false-object nil)
    (let ((json-object-type 'alist) (json-false nil) (json-null nil))
      (json-read-from-string line))))

(defun zov--run (&rest args)
  "Run zov with --json and ARGS; the objects it prints, as alists."
  (let ((directory default-directory))
    (with-temp-buffer
      (setq default-directory directory)
      ;; Standard error (the note about changed files) is left out.
      (apply #'call-process zov-program nil (list t nil) nil
             (append (list "--json" "--color=never") zov-options args))
      (let (records)
        (goto-char (point-min))
        (while (not (eobp))
          (let ((line (buffer-substring-no-properties
                       (line-beginning-position) (line-end-position))))
            (when (string-prefix-p "{" line)
              (push (zov--parse line) records)))
          (forward-line 1))
        (nreverse records)))))

(defun zov--xref (record)
  "An xref item for one zov RECORD."
  (let* ((get (lambda (key) (cdr (assq key record))))
         (kind (funcall get 'kind))
         (container (funcall get 'container))
         (text (funcall get 'text))
         (summary (if (equal kind "reference")
                      (concat (if container (concat container ": ") "") (or text ""))
                    (concat kind " " (or text "")))))
    (xref-make (if (funcall get 'stale) (concat "[changed] " summary) summary)
               (xref-make-file-location
                (expand-file-name (funcall get 'path))
                (funcall get 'line) 0))))

(cl-defmethod xref-backend-identifier-at-point ((_backend (eql zov)))
  (thing-at-point 'symbol t))

(cl-defmethod xref-backend-definitions ((_backend (eql zov)) identifier)
  (mapcar #'zov--xref (zov--run "def" "--exact" "--" identifier)))

(cl-defmethod xref-backend-references ((_backend (eql zov)) identifier)
  (mapcar #'zov--xref (zov--run "refs" "--flat" "--" identifier)))

(cl-defmethod xref-backend-apropos ((_backend (eql zov)) pattern)
  (mapcar #'zov--xref (zov--run "def" "--" (concat "*" pattern "*"))))

(cl-defmethod xref-backend-identifier-completion-table ((_backend (eql zov)))
  nil)

(provide 'zov)
;;; zov.el ends here
