' A million dictionaries, each holding the next one, released through the
' newest (each holds the one made before it) and through the oldest (each
' holds the one made after it).
'timeout 0
Set newest = Nothing
For i = 1 To 1000000
    Set d = CreateObject("Scripting.Dictionary")
    d.Add "next", newest
    Set newest = d
Next
Set d = Nothing
Echo newest.Count & " " & TypeName(newest("next")("next"))
Set newest = Nothing

Set oldest = CreateObject("Scripting.Dictionary")
Set tail = oldest
For i = 2 To 1000000
    Set d = CreateObject("Scripting.Dictionary")
    Set tail("next") = d
    Set tail = d
Next
Set d = Nothing
Set tail = Nothing
Set oldest = Nothing
Echo "released"
'= 1 Dictionary
'= released
