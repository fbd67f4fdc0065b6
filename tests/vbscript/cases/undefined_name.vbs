' Option Explicit catches a misspelt variable at run time, on its line.
Option Explicit
Dim total
total = 1
Echo total
totl = total + 1
Echo "not reached"
'= 1
'! error 500 line 6
