@echo off
rem Runs knotpeg on the example data in this folder; the outputs are written here too.
cd /d "%~dp0"
..\knotpeg.exe gang.csv stamm.csv netz.net knotpeg.txt knotpeg.bzl -dist 150 -prot bericht.csv -karte karte.svg
..\knotpeg.exe gang_zeilen.csv stamm.csv netz.net knotpeg_zeilen.txt knotpeg_zeilen.bzl -typ 2
echo.
echo Geschrieben: knotpeg.txt, knotpeg.bzl, bericht.csv, karte.svg (im Browser oeffnen)
pause
