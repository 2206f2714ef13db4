# Detection script of the Win32 app (Intune: "Use a custom detection
# script") or of the deployment type (Configuration Manager: "Use a custom
# script to detect the presence of this deployment type", PowerShell).
# Both tools take the app for installed when the script ends with 0 and
# writes something to stdout, and for not installed when it ends with 0 and
# writes nothing. Run it as a 64-bit process; it needs no signature
# setting beyond the tools' own.
$TarvikCmd = Join-Path $env:ProgramData 'Tarvik\TarvikCmd.exe'  # where install.cmd keeps it
$InstallFolder = 'C:\Program Files\Polyvance for NX'
if (-not (Test-Path -LiteralPath $TarvikCmd -PathType Leaf)) { exit 0 }
$State = & $TarvikCmd --check $InstallFolder
if ($LASTEXITCODE -eq 0) { Write-Output $State }
exit 0
