@echo off
rem Tarvik as a Group Policy computer startup script (Computer Configuration >
rem Policies > Windows Settings > Scripts > Startup). Put this file and
rem TarvikCmd.exe side by side in the policy's Startup folder and give the
rem script's parameters there:
rem
rem   tarvik-startup.cmd ["<install folder>"] ["<log folder>"] ["fail" or "skip"]
rem
rem A startup script runs as SYSTEM, elevated, before anyone logs on, and
rem shows no window. It prints nothing (TarvikCmd's output goes to nul) and
rem appends each start's log to "<log folder>\<computer name>.log", a
rem share's folder for a fleet: the computer account (DOMAIN\NAME$) must be
rem able to write there. A folder that another run is working on (1618) is
rem tried again, TARVIK_BUSY_RETRIES times (3 unless set) about 30 seconds
rem apart. The script ends with TarvikCmd's exit code: 0 configured (now or
rem before), 1 failed, 4 version inconsistent, 1618 still busy; the reason of
rem a failure is in the log. The third parameter says what a host without
rem the plug-in (no install folder) does, as the Ansible role's
rem tarvik_missing_plugin: "fail" (the default) runs TarvikCmd, which fails
rem with 1 and says why in the log; "skip" appends one line saying so to the
rem log and ends with 0, running nothing. Any other value ends with 64 (a
rem usage error), running nothing.
setlocal EnableExtensions
set "TARVIK_FOLDER=%~1"
if not defined TARVIK_FOLDER set "TARVIK_FOLDER=C:\Program Files\Polyvance for NX"
set "TARVIK_LOGS=%~2"
if not defined TARVIK_LOGS set "TARVIK_LOGS=\\fileserver\tarvik-logs$"
set "TARVIK_MISSING_PLUGIN=%~3"
if not defined TARVIK_MISSING_PLUGIN set "TARVIK_MISSING_PLUGIN=fail"
if /i not "%TARVIK_MISSING_PLUGIN%"=="fail" if /i not "%TARVIK_MISSING_PLUGIN%"=="skip" exit /b 64
if not defined TARVIK_BUSY_RETRIES set "TARVIK_BUSY_RETRIES=3"
set /a TARVIK_TRY=0
if exist "%TARVIK_FOLDER%\" goto start
if /i "%TARVIK_MISSING_PLUGIN%"=="fail" goto start
rem The folder's name is expanded late, so that a "&" or ")" in it stays text.
setlocal EnableDelayedExpansion
>>"!TARVIK_LOGS!\!COMPUTERNAME!.log" echo !DATE! !TIME! !COMPUTERNAME! tarvik-startup.cmd: skipped: no plug-in on this host (the install folder !TARVIK_FOLDER! does not exist)
exit /b 0
:start
"%~dp0TarvikCmd.exe" --quiet --log "%TARVIK_LOGS%\%COMPUTERNAME%.log" "%TARVIK_FOLDER%" >nul 2>nul
set "TARVIK_RC=%ERRORLEVEL%"
if not "%TARVIK_RC%"=="1618" goto end
if %TARVIK_TRY% GEQ %TARVIK_BUSY_RETRIES% goto end
set /a TARVIK_TRY+=1
rem About 30 seconds: ping waits a second between its echoes.
ping -n 31 127.0.0.1 >nul 2>nul
goto start
:end
exit /b %TARVIK_RC%
