' String helpers a script might carry: tokens, padding, colour codes.
Function Gettok(text, first, last, sep)
    Dim parts, i, out
    parts = Split(text, Chr(sep))
    If last = -1 Then last = UBound(parts) + 1
    If first < 1 Or last > UBound(parts) + 1 Or first > last Then
        Gettok = ""
        Exit Function
    End If
    For i = first - 1 To last - 1
        out = out & parts(i)
        If i < last - 1 Then out = out & " "
    Next
    Gettok = out
End Function

Function PadLeft(v, width)
    PadLeft = Right(Space(width) & v, width)
End Function

Function StripCodes(s)
    Dim re
    Set re = New RegExp
    re.Pattern = "\x03\d{0,2}(,\d{1,2})?|[\x02\x0F\x16\x1F]"
    re.Global = True
    StripCodes = re.Replace(s, "")
End Function

Echo Gettok("a b c d", 2, 3, 32)
Echo Gettok("x,y,z", 2, -1, 44)
Echo "[" & Gettok("a b", 0, 1, 32) & "]"
Echo "[" & PadLeft(42, 6) & "]"
Echo StripCodes(Chr(3) & "4,1red" & Chr(2) & " bold" & Chr(15))
Echo FormatNumber(1234.5, 2) & " " & Hex(255) & " " & String(3, "-")
'= b c
'= y z
'= []
'= [    42]
'= red bold
'= 1,234.50 FF ---
