// Opens and closes a section of the HTML report page.
// id: element holding the section content (class displayHide or displayShow).
// imageId: the plus/minus image in the section title; may be missing.

function toggle_visibility_by_id(id, imageId) {
    var element = document.getElementById(id);
    if (!element) {
        return false;
    }
    var opening = (element.className.indexOf("displayShow") < 0);
    element.className = opening ? "displayShow" : "displayHide";

    var image = imageId ? document.getElementById(imageId) : null;
    if (image) {
        // The page writes image paths with either separator ("Data\Plus.gif"),
        // so keep whatever folder part the source has and change the file name.
        var src = image.getAttribute("src") || "";
        var cut = Math.max(src.lastIndexOf("/"), src.lastIndexOf("\\"));
        var folder = (cut >= 0) ? src.substring(0, cut + 1) : "";
        image.setAttribute("src", folder + (opening ? "Minus.gif" : "Plus.gif"));
    }
    return opening;
}
