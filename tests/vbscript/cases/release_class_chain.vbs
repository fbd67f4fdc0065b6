' A million linked class instances, released through the variable that holds
' the newest one (each node points at the one made before it) and through
' the one that holds the oldest (each node points at the one made after it).
' Every instance sees its Class_Terminate.
'timeout 0
Dim terminated
Class Node
    Public NextNode
    Private Sub Class_Terminate()
        terminated = terminated + 1
    End Sub
End Class

terminated = 0
Set newest = Nothing
For i = 1 To 1000000
    Set n = New Node
    Set n.NextNode = newest
    Set newest = n
Next
Set n = Nothing
Set newest = Nothing
Echo terminated

terminated = 0
Set oldest = New Node
Set tail = oldest
For i = 2 To 1000000
    Set n = New Node
    Set tail.NextNode = n
    Set tail = n
Next
Set n = Nothing
Set tail = Nothing
Echo terminated
Set oldest = Nothing
Echo terminated
'= 1000000
'= 0
'= 1000000
