' Arrays nested a million deep, and a chain that alternates class instances
' and arrays, released from the outside in and from the inside out.
'timeout 0
a = Empty
For i = 1 To 1000000
    a = Array(i, a)
Next
Echo a(0) & " " & a(1)(0) & " " & a(1)(1)(0)
a = Empty
Echo IsEmpty(a)

Class Holder
    Public Items
End Class
Set h = New Holder
h.Items = Array(Nothing)
Set first = h
For i = 2 To 1000000
    Set n = New Holder
    n.Items = Array(Nothing)
    ' The element of a held array is set through a copy: build each link
    ' before it goes in.
    Set link = n
    h.Items = Array(link)
    Set h = n
Next
Set link = Nothing
Set n = Nothing
Set h = Nothing
Set first = Nothing
Echo "released"
'= 1000000 999999 999998
'= True
'= released
