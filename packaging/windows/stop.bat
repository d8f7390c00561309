@echo off
rem Ends Pelquin as Task Manager's "End task" does: it is asked to close,
rem runs its shutdown steps and frees the card reader's libraries.
taskkill /im Pelquin.exe
