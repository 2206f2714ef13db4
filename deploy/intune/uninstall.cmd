@echo off
rem Uninstall command of the Win32 app (Intune) or of the deployment type
rem (Configuration Manager), run as SYSTEM from the content folder, as
rem install.cmd is:
rem
rem   uninstall.cmd ["<install folder>"]
rem
rem Puts the plug-in's configuration folders back from their _bu backups
rem (TarvikCmd --restore; without an argument, on the folder install.cmd
rem recorded), then removes the kept TarvikCmd.exe and the record, so that
rem the detection script reports the app as gone; the log stays. A folder
rem with nothing to restore (never configured, or restored before: 21) is
rem uninstalled all the same and ends with 0, and so is a host whose
rem plug-in was removed first (no install folder: nothing to put back). Prints nothing; ends with
rem TarvikCmd's code otherwise: 0 restored, 1618 retry, anything else a
rem failure (20: files were changed since the configuration; the log lists
rem them), and the program and its record then stay.
setlocal EnableExtensions
call "%~dp0tarvik-settings.cmd" "%~1"
if not exist "%TARVIK_FOLDER%\" goto forget
"%~dp0TarvikCmd.exe" --restore --quiet --log "%TARVIK_HOME%\TarvikCmd.log" "%TARVIK_FOLDER%" >nul 2>nul
set "TARVIK_RC=%ERRORLEVEL%"
if "%TARVIK_RC%"=="21" set "TARVIK_RC=0"
if not "%TARVIK_RC%"=="0" exit /b %TARVIK_RC%
:forget
if exist "%TARVIK_HOME%\TarvikCmd.exe" del /f /q "%TARVIK_HOME%\TarvikCmd.exe" >nul 2>nul
if exist "%TARVIK_HOME%\TarvikCmd.exe" exit /b 1
reg delete "%TARVIK_KEY%" /f /reg:64 >nul 2>nul
exit /b 0
