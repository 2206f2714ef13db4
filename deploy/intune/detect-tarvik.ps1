# Detection script of the Win32 app (Intune: "Use a custom detection
# script") or of the deployment type (Configuration Manager: "Use a custom
# script to detect the presence of this deployment type", PowerShell).
# Both tools take the app for installed when the script ends with 0 and
# writes something to stdout, and for not installed when it ends with 0 and
# writes nothing. Run it as a 64-bit process.
#
# It runs, as SYSTEM, only the program install.cmd recorded: the path and
# the install folder come from the record (a key only administrators can
# write), and the program runs only with the SHA-256 install.cmd recorded
# and, when it is signed (a signed release), a valid Authenticode
# signature. Anything else is "not installed": the install command then
# runs again and puts it right.
$Key = 'HKLM:\SOFTWARE\Tarvik'  # TARVIK_KEY of tarvik-settings.cmd
$Record = Get-ItemProperty -LiteralPath $Key -ErrorAction SilentlyContinue
if (-not $Record -or -not $Record.Program -or -not $Record.InstallFolder) { exit 0 }
$TarvikCmd = $Record.Program
$InstallFolder = $Record.InstallFolder
if (-not (Test-Path -LiteralPath $TarvikCmd -PathType Leaf)) { exit 0 }
# A signature that is there must be valid; and signed or not, the program
# must be the one install.cmd kept (a valid signature alone would let any
# signed program pass).
$Signature = Get-AuthenticodeSignature -LiteralPath $TarvikCmd
if ($Signature.Status -ne 'Valid' -and $Signature.Status -ne 'NotSigned') { exit 0 }
$Hash = (Get-FileHash -LiteralPath $TarvikCmd -Algorithm SHA256).Hash
if (-not $Record.ProgramSha256 -or $Hash -ne $Record.ProgramSha256) { exit 0 }
$State = & $TarvikCmd --check $InstallFolder
if ($LASTEXITCODE -eq 0) { Write-Output $State }
exit 0
