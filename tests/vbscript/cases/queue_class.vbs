' A small class with properties, a default member and an array that grows.
Class Queue
    Private items()
    Private n

    Private Sub Class_Initialize()
        ReDim items(1)
        n = 0
    End Sub

    Public Sub Push(v)
        If n > UBound(items) Then ReDim Preserve items(UBound(items) * 2 + 1)
        items(n) = v
        n = n + 1
    End Sub

    Public Function Pop()
        If n = 0 Then Err.Raise vbObjectError + 1, "Queue", "empty"
        Pop = items(0)
        Dim i
        For i = 1 To n - 1
            items(i - 1) = items(i)
        Next
        n = n - 1
    End Function

    Public Default Property Get Count()
        Count = n
    End Property
End Class

Dim q, i, s
Set q = New Queue
For i = 1 To 5
    q.Push i * i
Next
Echo "count " & q
s = ""
Do While q > 0
    s = s & q.Pop() & " "
Loop
Echo Trim(s)
On Error Resume Next
q.Pop
Echo Err.Source & ": " & Err.Description & " (" & (Err.Number - vbObjectError) & ")"
On Error GoTo 0
q.Pop
'= count 5
'= 1 4 9 16 25
'= Queue: empty (1)
'! error -2147221503 line 18
