-- The same loop as loop.vbs, for the Lua 5.4 comparison.
local function work()
    local x = 0
    local s = "abcdefghijklmnop"
    for i = 1, 10000000 do
        x = (x + i * 3) % 1000003
        s = string.sub(s .. string.char(65 + i % 26), 2)
    end
    return x .. " " .. s
end
print(work())
