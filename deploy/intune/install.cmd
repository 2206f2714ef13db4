@echo off
rem Install command of a Win32 app (Intune) or of an application's deployment
rem type (Configuration Manager), run as SYSTEM from the content folder that
rem holds this file, tarvik-settings.cmd and TarvikCmd.exe:
rem
rem   install.cmd ["<install folder>"]
rem
rem SYSTEM runs the kept TarvikCmd.exe at every detection cycle, so nobody
rem but an administrator may be able to replace it: it is kept in
rem TARVIK_HOME ("%ProgramW6432%\Tarvik", see tarvik-settings.cmd), a folder
rem this command gives to the Administrators group with an access list of
rem its own (no inherited rules; SYSTEM and Administrators full control,
rem Users read and execute), whoever made it and whatever it held. Then it
rem records, in the registry key TARVIK_KEY that only administrators can
rem write, the kept program's path and SHA-256 (the detection script runs
rem nothing else) and the install folder (the other steps' folder), and
rem applies the configuration, appending to "<TARVIK_HOME>\TarvikCmd.log".
rem Prints nothing; ends with TarvikCmd's exit code (0 configured now or
rem before, 1618 retry, anything else a failure), or 1 when TarvikCmd.exe
rem cannot be kept safely or recorded (nothing is run then): the access
rem list cannot be set, the folder holds anything but TarvikCmd.exe and
rem TarvikCmd.log, or the program's digest cannot be taken. Each step's
rem failure is tested with "if errorlevel 1" on a line of its own: Wine's
rem cmd, which the tests run it under, takes "||" wrongly.
setlocal EnableExtensions
call "%~dp0tarvik-settings.cmd" "%~1"
if not exist "%TARVIK_HOME%\" mkdir "%TARVIK_HOME%" >nul 2>nul
if not exist "%TARVIK_HOME%\" exit /b 1
rem The owner of a folder may always change its access list, so the owner
rem goes first; then the folder's own rules replace all others (a reset
rem drops explicit rules somebody added); once nobody else may write there,
rem everything in it is the administrators' again and keeps only the rules
rem it inherits from the folder.
icacls "%TARVIK_HOME%" /setowner *S-1-5-32-544 /T /C /Q >nul 2>nul
if errorlevel 1 exit /b 1
icacls "%TARVIK_HOME%" /reset /Q >nul 2>nul
if errorlevel 1 exit /b 1
icacls "%TARVIK_HOME%" /inheritance:r /grant:r *S-1-5-18:(OI)(CI)F *S-1-5-32-544:(OI)(CI)F *S-1-5-32-545:(OI)(CI)RX /Q >nul 2>nul
if errorlevel 1 exit /b 1
icacls "%TARVIK_HOME%" /setowner *S-1-5-32-544 /T /C /Q >nul 2>nul
if errorlevel 1 exit /b 1
rem Nothing but Tarvik's own files may lie there: Windows looks for a
rem program's DLLs in its folder first, so a DLL somebody left there would
rem run as SYSTEM. Such a folder is refused, to be cleaned by an
rem administrator.
set "TARVIK_HAS_FILES="
set "TARVIK_FOREIGN="
for /f "delims=" %%f in ('dir /b /a "%TARVIK_HOME%" 2^>nul') do call :own_file "%%f"
if defined TARVIK_FOREIGN exit /b 1
if not defined TARVIK_HAS_FILES goto keep
icacls "%TARVIK_HOME%\*" /reset /T /C /Q >nul 2>nul
if errorlevel 1 exit /b 1
:keep
copy /y "%~dp0TarvikCmd.exe" "%TARVIK_HOME%\TarvikCmd.exe" >nul 2>nul
if errorlevel 1 exit /b 1
rem certutil's digest line is the one without a colon (the others name the
rem file and the tool in the system's language); older systems space its
rem bytes apart.
set "TARVIK_SHA256="
for /f "delims=" %%h in ('certutil -hashfile "%TARVIK_HOME%\TarvikCmd.exe" SHA256 2^>nul') do call :digest_line "%%h"
if not defined TARVIK_SHA256 exit /b 1
if "%TARVIK_SHA256:~63,1%"=="" exit /b 1
if not "%TARVIK_SHA256:~64,1%"=="" exit /b 1
reg add "%TARVIK_KEY%" /v Program /d "%TARVIK_HOME%\TarvikCmd.exe" /f /reg:64 >nul 2>nul
if errorlevel 1 exit /b 1
reg add "%TARVIK_KEY%" /v ProgramSha256 /d "%TARVIK_SHA256%" /f /reg:64 >nul 2>nul
if errorlevel 1 exit /b 1
reg add "%TARVIK_KEY%" /v InstallFolder /d "%TARVIK_FOLDER%" /f /reg:64 >nul 2>nul
if errorlevel 1 exit /b 1
"%TARVIK_HOME%\TarvikCmd.exe" --quiet --log "%TARVIK_HOME%\TarvikCmd.log" "%TARVIK_FOLDER%" >nul 2>nul
if not errorlevel 9009 exit /b %ERRORLEVEL%
if errorlevel 9010 exit /b %ERRORLEVEL%
rem 9009: cmd could not start the program it has just copied, which a virus
rem scanner may hold for a moment (TarvikCmd itself never ends with 9009);
rem once more, two seconds later.
ping -n 3 127.0.0.1 >nul 2>nul
"%TARVIK_HOME%\TarvikCmd.exe" --quiet --log "%TARVIK_HOME%\TarvikCmd.log" "%TARVIK_FOLDER%" >nul 2>nul
exit /b %ERRORLEVEL%

:own_file
set "TARVIK_HAS_FILES=yes"
if /i "%~1"=="TarvikCmd.exe" goto :eof
if /i "%~1"=="TarvikCmd.log" goto :eof
set "TARVIK_FOREIGN=%~1"
goto :eof

:digest_line
set "TARVIK_LINE=%~1"
set "TARVIK_LINE=%TARVIK_LINE: =%"
if not "%TARVIK_LINE::=%"=="%TARVIK_LINE%" goto :eof
if not defined TARVIK_SHA256 set "TARVIK_SHA256=%TARVIK_LINE%"
goto :eof
