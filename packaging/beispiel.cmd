@echo off
rem Fuehrt knotpeg mit den Beispieldaten in diesem Ordner aus; die Ausgaben landen ebenfalls hier.
rem Jeder Befehl wird vor dem Ausfuehren gezeigt. Scheitert knotpeg (Exit-Status 1), sagt es das.
cd /d "%~dp0"
set gescheitert=0
echo.
echo ^> ..\knotpeg.exe gang.csv stamm.csv netz.net knotpeg.txt knotpeg.bzl -dist 150 -prot bericht.csv -karte karte.svg -ansicht ansicht.html
..\knotpeg.exe gang.csv stamm.csv netz.net knotpeg.txt knotpeg.bzl -dist 150 -prot bericht.csv -karte karte.svg -ansicht ansicht.html
if errorlevel 1 set gescheitert=1
echo.
echo.
echo ^> ..\knotpeg.exe gang_zeilen.csv stamm.csv netz.net knotpeg_zeilen.txt knotpeg_zeilen.bzl -typ 2
..\knotpeg.exe gang_zeilen.csv stamm.csv netz.net knotpeg_zeilen.txt knotpeg_zeilen.bzl -typ 2
if errorlevel 1 set gescheitert=1
echo.
echo.
echo ^> ..\knotpeg.exe gang_logger.csv stamm.csv netz.net knotpeg_tagesmittel.txt knotpeg_tagesmittel.bzl -typ 2 -mittel tag
..\knotpeg.exe gang_logger.csv stamm.csv netz.net knotpeg_tagesmittel.txt knotpeg_tagesmittel.bzl -typ 2 -mittel tag
if errorlevel 1 set gescheitert=1
echo.
echo.
if "%gescheitert%"=="1" goto gescheitert
echo Geschrieben in %CD%:
echo   knotpeg.txt         Ganglinien (Spaltenformat, -dist 150)
echo   knotpeg.bzl         Batch-Datei
echo   bericht.csv         Zuordnungsbericht, fuer Excel
echo   karte.svg           Karte der Zuordnung, im Browser oeffnen
echo   ansicht.html        Pruefansicht mit Ganglinien, im Browser oeffnen
echo   knotpeg_zeilen.txt  Ganglinien aus dem Zeilenformat (-typ 2)
echo   knotpeg_zeilen.bzl  Batch-Datei aus dem Zeilenformat
echo   knotpeg_tagesmittel.txt  Tagesmittel der Logger-Messwerte (-mittel tag)
echo   knotpeg_tagesmittel.bzl  Batch-Datei dazu
goto ende
:gescheitert
echo knotpeg ist gescheitert; siehe die Meldungen oben. Was dabei geschrieben werden sollte,
echo ist nicht geschrieben; fruehere Ausgaben sind unveraendert.
:ende
pause
