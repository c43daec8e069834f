#!/bin/sh
# Makes a folder that holds only the given files, for a program run apart from the lane's bin
# folder: make_program_folder.sh FOLDER FILE...
set -eu
folder=$1
shift
rm -rf "$folder"
mkdir -p "$folder"
cp "$@" "$folder/"
