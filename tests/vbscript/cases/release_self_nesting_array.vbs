' An array that holds itself ever deeper until the run-time budget stops the
' script; the nesting is then released with the script's variables.
'timeout 300
Dim a(3)
Do
    a(0) = a
Loop
'! error 5030 line 5
