' A compile error runs nothing of the file.
Echo "first"
If True Then
    Echo "inside"
Loop
'! error 1038 line 5
