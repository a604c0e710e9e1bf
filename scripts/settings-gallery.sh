#!/usr/bin/env bash
# Remakes docs/settings.md and its pictures in docs/settings/ (and the README's docs/plot.png): one section per setting, each
# picture made by halorim plot or halorim sweep through Halorim.p, the command under it.
# HALORIM names the tool to run (default: build/release/halorim, built here if missing).
set -euo pipefail
source "$(dirname "$0")/release-tool.sh"

out="$root/docs/settings"
page="$root/docs/settings.md"
mkdir -p "$out"
rm -f "$out"/*.png

# Sizes shared by every picture; not shown under each command.
plot_size=(--width 860 --height 430)
sheet_size=(--tile-width 220 --tile-height 138)

{
    cat <<'EOF'
# What each setting does

Each picture below was made by the `halorim` tool through the module `Halorim.p`, as a host
drives it; the command is under the picture (`scripts/settings-gallery.sh` remakes them all).
A **plot** shows the strength the module blends the edge colour in with: 1 is the full edge
colour, 0 leaves the surface as it is. It runs over the cosine between the view ray and the
surface normal: 0 at the outline, where the view grazes the surface, 1 where the surface faces
you. With roughness on, the band around the plain curve is the spread over many points of the
object. A **sweep** is a row of renders of the built-in scene that change one setting; the
others are the showcase settings that `halorim render` uses (orange edge, band 0 to 0.3,
fall-off 0.3, both roughness options on) and a plot starts from the module's defaults (black edge,
band 0 to 0.35, no fall-off, no roughness), unless the command changes them with `--set`.

The commands write into docs/settings/; every plot was also given `--width 860 --height 430`,
every sweep `--tile-width 220 --tile-height 138`. Settings are named as on the options panel,
with the values the panel shows (0 to 100 for a slider; a Level of 100 is 0.5), or by their field names (`halorim block show` lists each field name beside its panel label and the value in the panel's units) with
the values the settings block holds (0 to 1), as `--set` takes them. A plot's limits are in
cosine, the block's units.
EOF
} >"$page"

section() { printf '\n## %s\n' "$1" >>"$page"; }

# picture FILE "what the setting does" COMMAND...: runs the command and adds it to the page.
picture() {
    local file="$1" words="$2"
    shift 2
    local size=()
    case "$1" in
    plot) size=("${plot_size[@]}") ;;
    sweep) size=("${sheet_size[@]}") ;;
    esac
    "$tool" "$@" "${size[@]}" --out "$out/$file" >/dev/null
    local shown="halorim"
    for a in "$@"; do
        if [[ "$a" =~ [[:space:]] ]]; then shown+=" \"$a\""; else shown+=" $a"; fi
    done
    {
        [[ -n "$words" ]] && printf '\n%s\n' "$words"
        printf '\n![%s](settings/%s)\n\n```sh\n%s --out %s\n```\n' "$file" "$file" "$shown" "$file"
    } >>"$page"
}

plain="lineRoughness=0,fallRoughness=0"

section "The band"
printf '\n### Start\n' >>"$page"
picture start-plot.png "**Start** is where the outline begins, counted from the silhouette (cosine 0) toward the middle of the object (1). Raising it lifts the line off the outline into a ring further in." \
    plot --compare "Start=0" --compare "Start=20" --compare "Start=40" --title "Start moves the band away from the outline"
picture start-sweep.png "" sweep Start=0..45:4 --set "$plain,falloff=0"

printf '\n### Width\n' >>"$page"
picture width-plot.png "**Width** is how far the line reaches in from Start: a wider band draws a thicker outline." \
    plot --compare "Width=15" --compare "Width=35" --compare "Width=60" --title "Width sets how far the band reaches"
picture width-sweep.png "" sweep Width=10..55:4 --set "$plain,falloff=0"

printf '\n### Falloff\n' >>"$page"
picture falloff-plot.png "**Falloff** softens the inner edge of the line: past the band the edge colour fades out evenly over this much more of the cosine." \
    plot --set width=0.2 --compare "Falloff=0" --compare "Falloff=20" --compare "Falloff=50" --title "Falloff fades the colour out past the band"
picture falloff-sweep.png "" sweep Falloff=0..60:4 --set "$plain,width=0.15"

printf '\n### Dissolve\n' >>"$page"
picture dissolve-plot.png "**Dissolve** makes the whole effect see-through: 0 is the full edge colour, 1 none of it." \
    plot --set falloff=0.3 --compare "Dissolve=0" --compare "Dissolve=40" --compare "Dissolve=80" --title "Dissolve weakens the band and the fall-off alike"
picture dissolve-sweep.png "" sweep Dissolve=0..75:4 --set "$plain"

section "The edge colour and where it goes"
printf '\n### Edge colour\n' >>"$page"
picture colour-sweep.png "**Edge colour** is the colour the outline blends toward, red, green and blue 0 to 255 (here green runs up with red at 235, blue 0)." \
    sweep edgeColor.g=0..255:4 --set "$plain"

# channel FILE-STEM LABEL WORDS SETTINGS
channel() {
    local stem="$1" label="$2" words="$3" set="$4"
    printf '\n### %s\n' "$label" >>"$page"
    picture "channel-$stem.png" "$words" sweep "$label=0..1:2" --set "$plain,Color=0,Luminosity=0,$set"
}
printf '\nThe channels sub-panel chooses which surface channels the edge colour is blended into; each is off (0) or on (1). A colour channel takes the colour itself; every other channel is pulled toward the mean of its red, green and blue.\n' >>"$page"
channel color Color "**Color**: the surface's own colour turns toward the edge colour (the usual outline)." "edgeColor.r=235,edgeColor.g=70,edgeColor.b=0"
channel diffuse Diffuse "**Diffuse**: how much light the surface scatters; a black edge makes a dark rim." "edgeColor.r=0,edgeColor.g=0,edgeColor.b=0"
channel luminosity Luminosity "**Luminosity**: a white edge makes the rim glow in the surface's colour, whatever the light." "edgeColor.r=255,edgeColor.g=255,edgeColor.b=255"
channel highlight Specularity "**Specularity**: the edge colour's brightness becomes the surface's specularity where the band reaches it; a black edge takes the highlights away (here the band covers the whole surface, Width 1: the torus loses its bright ring, the sphere and the box their sheen)." "edgeColor.r=0,edgeColor.g=0,edgeColor.b=0,width=1,falloff=0"
channel roughness Roughness "**Roughness** (the channel): a white edge spreads the highlight wide and dim (here over the whole surface, Width 1)." "edgeColor.r=255,edgeColor.g=255,edgeColor.b=255,width=1,falloff=0"
channel reflectivity Reflectivity "**Reflectivity**: a white edge turns the rim into a mirror of the surroundings." "edgeColor.r=255,edgeColor.g=255,edgeColor.b=255"
channel transparency Transparency "**Transparency**: a white edge lets the background show through the rim (here a wide band, Width 50 and Falloff 30, so each object fades into the background toward its outline)." "edgeColor.r=255,edgeColor.g=255,edgeColor.b=255,width=0.5,falloff=0.3"

section "Line roughness: noise in the band"
printf '\n### Line Roughness\n' >>"$page"
picture line-roughness-sweep.png "**Line Roughness** breaks the line up with noise fixed to the object, so the outline looks drawn by hand." \
    sweep "Line Roughness=0..1:2" --set "fallRoughness=0,falloff=0,width=0.7"
printf '\n### Line Size\n' >>"$page"
picture line-size-sweep.png "**Size** (of the line roughness, x, y and z) is how big the noise patches are, in the object's own units, along each of its axes (here all three together)." \
    sweep "Line Size=0.1..0.7:4" --set "fallRoughness=0,falloff=0,width=0.7"
printf '\n### Line Contrast\n' >>"$page"
picture line-contrast-plot.png "**Contrast** (of the line roughness) sharpens the patches: 0 gives an even half strength, 0.5 follows the noise, 1 makes them all-or-nothing." \
    plot --set "lineRoughness=1,fallRoughness=0,lineLevel=0.3" --compare "Line Contrast=20" --compare "Line Contrast=90" --title "Line Contrast: the spread of the band over the object"
picture line-contrast-sweep.png "" sweep "Line Contrast=0..100:5" --set "fallRoughness=0,falloff=0,width=0.7,lineLevel=0.3"
printf '\n### Line Level\n' >>"$page"
picture line-level-plot.png "**Level** (of the line roughness) lifts the noise, so fewer gaps open in the line." \
    plot --set "lineRoughness=1,fallRoughness=0,lineContrast=0.5" --compare "Line Level=0" --compare "Line Level=80" --title "Line Level raises the floor of the band's strength"
picture line-level-sweep.png "" sweep "Line Level=0..100:5" --set "fallRoughness=0,falloff=0,width=0.7,lineContrast=0.5"

section "Fall-off roughness: noise in the fade"
printf '\n### Falloff Roughness\n' >>"$page"
picture falloff-roughness-sweep.png "**Falloff Roughness** breaks up the fade past the band with its own noise." \
    sweep "Falloff Roughness=0..1:2" --set "lineRoughness=0,width=0.05,falloff=0.7,fallLevel=0,fallContrast=0.8"
printf '\n### Gradiate Roughness\n' >>"$page"
picture gradiate-plot.png "**Gradiate Roughness** keeps the even fade under the noise; off, the noise alone shapes the whole fall-off zone, right up to its far edge." \
    plot --set "lineRoughness=0,fallRoughness=1,width=0.05,falloff=0.7,fallLevel=0,fallContrast=0.8" --compare "Gradiate Roughness=1" --compare "Gradiate Roughness=0" --title "Gradiate Roughness: the fade under the fall-off noise"
picture gradiate-sweep.png "" sweep "Gradiate Roughness=0..1:2" --set "lineRoughness=0,width=0.05,falloff=0.7,fallLevel=0,fallContrast=0.8"
printf '\n### Falloff Size\n' >>"$page"
picture falloff-size-sweep.png "**Size** (of the fall-off roughness) is the size of its noise patches along x, y and z (here all three together)." \
    sweep "Falloff Size=0.1..0.7:4" --set "lineRoughness=0,width=0.05,falloff=0.7,fallLevel=0,fallContrast=0.8"
printf '\n### Falloff Contrast\n' >>"$page"
picture falloff-contrast-plot.png "**Contrast** (of the fall-off roughness) sharpens the fade's patches as Line Contrast does the line's." \
    plot --set "lineRoughness=0,fallRoughness=1,width=0.05,falloff=0.7,fallLevel=0" --compare "Falloff Contrast=20" --compare "Falloff Contrast=90" --title "Falloff Contrast: the spread of the fade over the object"
picture falloff-contrast-sweep.png "" sweep "Falloff Contrast=0..100:5" --set "lineRoughness=0,width=0.05,falloff=0.7,fallLevel=0"
printf '\n### Falloff Level\n' >>"$page"
picture falloff-level-plot.png "**Level** (of the fall-off roughness) lifts the fade's noise, so the fade reaches further." \
    plot --set "lineRoughness=0,fallRoughness=1,width=0.05,falloff=0.7,fallContrast=0.8" --compare "Falloff Level=0" --compare "Falloff Level=80" --title "Falloff Level lifts the fade"
picture falloff-level-sweep.png "" sweep "Falloff Level=0..100:5" --set "lineRoughness=0,width=0.05,falloff=0.7,fallContrast=0.8"

# The README's plot: the showcase settings, whose band and fall-off both carry roughness.
"$tool" plot --showcase --width 860 --height 430 --out "$root/docs/plot.png" >/dev/null

echo "wrote $page and $(ls "$out" | wc -l) pictures in $out"
