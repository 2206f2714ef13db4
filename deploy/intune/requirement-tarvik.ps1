# Requirement script of the Win32 app (Intune: Requirements > "Script",
# output data type String, operator "Equals", value "Applicable") or a
# global condition of the deployment type (Configuration Manager: setting
# type "Script", data type String, PowerShell; requirement: value equals
# "Applicable"). Run it as a 64-bit process.
#
# It runs before anything of Tarvik is on the device, so it reads the
# plug-in's files itself: a host where the checker class file is missing
# (no plug-in) or has no version line of the plug-in version this TarvikCmd
# is for (another version: TarvikCmd --check's 4) writes "NotApplicable",
# and the tools then leave it alone instead of counting a failure. The
# folder is the one install.cmd recorded, or before any install, the
# plug-in's standard folder (tarvik-settings.cmd's); set the record first
# where the plug-in lies elsewhere (deploy/README.md).
$Key = 'HKLM:\SOFTWARE\Tarvik'  # TARVIK_KEY of tarvik-settings.cmd
$InstallFolder = 'C:\Program Files\Polyvance for NX'
$Record = Get-ItemProperty -LiteralPath $Key -ErrorAction SilentlyContinue
if ($Record -and $Record.InstallFolder) { $InstallFolder = $Record.InstallFolder }
$Checker = Join-Path $InstallFolder 'english\dfa\Polyvance_for_NX_Checker.dfa'
# The checker's version line as the plug-in ships it, and as a Tarvik run
# leaves it (a configured host stays applicable: its detection says so).
$VersionLines = @('    Polyvance for NX( Ver6.0.0 ) Checker', '    Polyvance for NX( Ver6.0.0(t) ) Checker')
if (-not (Test-Path -LiteralPath $Checker -PathType Leaf)) { Write-Output 'NotApplicable'; exit 0 }
$Lines = Get-Content -LiteralPath $Checker -ErrorAction SilentlyContinue
foreach ($Line in $VersionLines) {
  if ($Lines -ccontains $Line) { Write-Output 'Applicable'; exit 0 }
}
Write-Output 'NotApplicable'
exit 0
