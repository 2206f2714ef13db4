@echo off
rem Install command of a Win32 app (Intune) or of an application's deployment
rem type (Configuration Manager), run from the content folder that holds this
rem file and TarvikCmd.exe:
rem
rem   install.cmd "<install folder>"
rem
rem Keeps TarvikCmd.exe in "%ProgramData%\Tarvik" (TARVIK_HOME, when set),
rem where the detection script (detect-tarvik.ps1) asks it, and applies the
rem configuration with it, appending to "%ProgramData%\Tarvik\TarvikCmd.log".
rem Prints nothing; ends with TarvikCmd's exit code (0 configured now or
rem before, 1618 retry, anything else a failure) or 1 when TarvikCmd.exe
rem cannot be kept there.
setlocal EnableExtensions
if not defined TARVIK_HOME set "TARVIK_HOME=%ProgramData%\Tarvik"
set "TARVIK_FOLDER=%~1"
if not defined TARVIK_FOLDER set "TARVIK_FOLDER=C:\Program Files\Polyvance for NX"
if not exist "%TARVIK_HOME%\" mkdir "%TARVIK_HOME%" >nul 2>nul
copy /y "%~dp0TarvikCmd.exe" "%TARVIK_HOME%\TarvikCmd.exe" >nul 2>nul
if errorlevel 1 exit /b 1
"%TARVIK_HOME%\TarvikCmd.exe" --quiet --log "%TARVIK_HOME%\TarvikCmd.log" "%TARVIK_FOLDER%" >nul 2>nul
exit /b %ERRORLEVEL%
