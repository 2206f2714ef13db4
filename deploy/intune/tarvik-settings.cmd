@echo off
rem The settings the Win32 app's commands share, in one place. install.cmd
rem and uninstall.cmd call it first:
rem
rem   call "%~dp0tarvik-settings.cmd" "<install folder>"
rem
rem and it sets, in their environment (it has no setlocal of its own):
rem   TARVIK_KEY     the machine's record of the install, a registry key
rem                  only administrators can write, read in the 64-bit view
rem                  (reg ... /reg:64) as the 64-bit detection script reads
rem                  it; install.cmd writes it, detect-tarvik.ps1,
rem                  requirement-tarvik.ps1 and uninstall.cmd read it
rem   TARVIK_HOME    where TarvikCmd.exe is kept: below the 64-bit Program
rem                  Files folder, which only administrators can create
rem                  folders in (ProgramW6432: Intune runs these commands in
rem                  a 32-bit cmd, whose ProgramFiles is "Program Files (x86)")
rem   TARVIK_FOLDER  the plug-in's install folder: the argument; without one
rem                  the folder the record names, or else the plug-in's
rem                  standard folder; a trailing backslash dropped, so that
rem                  reg.exe's quoting cannot take it for an escape
rem Set beforehand, TARVIK_KEY and TARVIK_HOME win (a test's own key and
rem folder). The detection and requirement scripts hold the same key and
rem standard folder (they run on the device without this package).
if not defined TARVIK_KEY set "TARVIK_KEY=HKLM\SOFTWARE\Tarvik"
if not defined TARVIK_HOME if defined ProgramW6432 set "TARVIK_HOME=%ProgramW6432%\Tarvik"
if not defined TARVIK_HOME set "TARVIK_HOME=%ProgramFiles%\Tarvik"
set "TARVIK_FOLDER=%~1"
if not defined TARVIK_FOLDER call :recorded InstallFolder TARVIK_FOLDER
if not defined TARVIK_FOLDER set "TARVIK_FOLDER=C:\Program Files\Polyvance for NX"
if "%TARVIK_FOLDER:~-1%"=="\" set "TARVIK_FOLDER=%TARVIK_FOLDER:~0,-1%"
goto :eof

rem :recorded <value name> <variable>: the record's value, when there is one.
:recorded
for /f "tokens=1,2,*" %%a in ('reg query "%TARVIK_KEY%" /v %1 /reg:64 2^>nul') do (
  if /i "%%a"=="%1" set "%2=%%c"
)
goto :eof
