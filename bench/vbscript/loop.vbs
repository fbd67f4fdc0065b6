' The arithmetic and string loop of the engine benchmark (see loop.lua).
Function Work()
    Dim i, x, s
    x = 0
    s = "abcdefghijklmnop"
    For i = 1 To 10000000
        x = (x + i * 3) Mod 1000003
        s = Mid(s & Chr(65 + i Mod 26), 2)
    Next
    Work = x & " " & s
End Function
Echo Work()
