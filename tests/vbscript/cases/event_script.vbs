' A script as users write them for the program: event handlers with state.
Option Explicit
Dim greeted, counts
Set counts = CreateObject("Scripting.Dictionary")

Sub ONTEXT(Message, Channel, Nickname, Address, Socket)
    Dim words, w
    words = Split(Message, " ")
    For Each w In words
        If counts.Exists(LCase(w)) Then
            counts(LCase(w)) = counts(LCase(w)) + 1
        Else
            counts.Add LCase(w), 1
        End If
    Next
    Select Case LCase(words(0))
        Case "!hello", "!hi"
            Echo "PRIVMSG " & Channel & " :Hello " & Nickname & "!"
        Case "!count"
            Echo "PRIVMSG " & Channel & " :" & counts.Count & " words seen"
        Case Else
            If InStr(1, Message, "velmora", vbTextCompare) > 0 Then Echo "mentioned by " & Nickname
    End Select
End Sub

Function OUTTEXT(Line)
    If Left(Line, 1) = "/" Then
        OUTTEXT = Line
    Else
        OUTTEXT = UCase(Left(Line, 1)) & Mid(Line, 2)
    End If
End Function

ONTEXT "!hello there", "#chat", "ann", "ann@host", 1
ONTEXT "I like Velmora a lot", "#chat", "bob", "bob@host", 1
ONTEXT "!count", "#chat", "ann", "ann@host", 1
Echo OUTTEXT("hi all") & "|" & OUTTEXT("/join #x")
Echo counts("!hello") & counts.Item("velmora")
'= PRIVMSG #chat :Hello ann!
'= mentioned by bob
'= PRIVMSG #chat :8 words seen
'= Hi all|/join #x
'= 11
