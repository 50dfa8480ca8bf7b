-- Entry script of the hello package.
print("hello from main.lua")
