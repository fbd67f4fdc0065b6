' Class_Terminate order when a short chain or a small tree goes: the head
' first, then what it holds, in the order of its fields; a failing
' Class_Terminate does not stop the others.
Class Node
    Public Name, Left, Right
    Private Sub Class_Terminate()
        Echo "bye " & Name
        If Name = "b" Then x = 1 / 0
    End Sub
End Class

Function MakeNode(name, l, r)
    Set MakeNode = New Node
    MakeNode.Name = name
    Set MakeNode.Left = l
    Set MakeNode.Right = r
End Function

Set chain = MakeNode("a", MakeNode("b", MakeNode("c", Nothing, Nothing), Nothing), Nothing)
Set chain = Nothing
Echo "--"
Set tree = MakeNode("root", MakeNode("l", MakeNode("ll", Nothing, Nothing), MakeNode("lr", Nothing, Nothing)), MakeNode("r", Nothing, Nothing))
Set tree = Nothing
Echo "--"

' What a Class_Terminate lets go of is gone before it goes on.
Class Owner
    Public Name, Child
    Private Sub Class_Terminate()
        Set Child = Nothing
        Echo "owner " & Name & " done"
    End Sub
End Class
Class Leaf
    Private Sub Class_Terminate()
        Echo "leaf gone"
    End Sub
End Class
Set o = New Owner
o.Name = "x"
Set o.Child = New Leaf
Set o = Nothing
'= bye a
'= bye b
'= bye c
'= --
'= bye root
'= bye l
'= bye ll
'= bye lr
'= bye r
'= --
'= leaf gone
'= owner x done
